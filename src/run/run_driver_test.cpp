// Tests are added here with the module.
