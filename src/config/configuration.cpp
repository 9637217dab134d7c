#include "config/configuration.hpp"

#include <string>

namespace jarvok {

Configuration loadConfiguration(FileTable& files, FileInUse& current,
                                const BeforeStopList& before) {
  Configuration configuration;
  current.name(kParameterFileRole, kParameterFileName);
  configuration.parameters = readHostParameters(files);
  closeAll(files);
  const std::string path = stopListPath(configuration.parameters);
  current.name(kStopListRole, path);
  if (before) before(path);
  configuration.stopList = loadStopList(files, path);
  return configuration;
}

}  // namespace jarvok
