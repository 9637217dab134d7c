// End-to-end tests of the jarvok binary.
