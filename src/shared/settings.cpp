#include "shared/settings.h"

namespace qz {

Settings g_settings;

}  // namespace qz
