#include "shared/run_state.h"

namespace qz {

RunState g_run;

}  // namespace qz
