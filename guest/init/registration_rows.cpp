// The start-up registration rows.
#include "guest/init/startup.h"

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::init {

// Registers no class and touches no guest state, hence the unnamed parameter. Code that runs after
// it cannot count on a class being registered already.
void RunRegistrationRows(Guest&) {
  GUEST_LOG_ONCE(kWarning, "corvale: the start-up registration rows are a least form; classes register when first asked for");
}
GUEST_HOST_LEAST_FORM(RunRegistrationRows, "the start-up registration table is not built yet; the type getters register lazily");

}  // namespace corvale::guest::init
