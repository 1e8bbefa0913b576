// The program-wide settings.
#include "shared/settings.h"

namespace qz {

Settings g_settings;

}  // namespace qz
