#include "config/configuration.hpp"

#include <string>

namespace jarvok {

Configuration loadConfiguration(FileTable& files, FileInUse& current) {
  Configuration configuration;
  current.name(kParameterFileRole, kParameterFileName);
  configuration.parameters = readHostParameters(files);
  closeAll(files);
  const std::string path = stopListPath(configuration.parameters);
  current.name(kStopListRole, path);
  configuration.stopList = loadStopList(files, path);
  return configuration;
}

}  // namespace jarvok
