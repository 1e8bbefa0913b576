// The current coding job.
#include "ops/current_job.h"

namespace qz {

codec::CoderJob g_job;

}  // namespace qz
