/*
 * Runs the configuration steps in a fixed order, since the stop list's path is built from a
 * directory the parameter file names.
 */
#include "config/configuration.hpp"

#include <string>

namespace jarvok {

Configuration loadConfiguration(FileTable& files, const BeforeStopList& before) {
  Configuration configuration;
  configuration.parameters = readHostParameters(files);
  closeAll(files);
  const std::string path = stopListPath(configuration.parameters);
  if (before) before(path);
  configuration.stopList = loadStopList(files, path);
  return configuration;
}

}  // namespace jarvok
