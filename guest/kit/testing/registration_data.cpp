/*
 * Reads the RegistrationDatumRecord records of section qelrdat for LinkedRegistrationData.
 */
#include "guest/kit/testing/registration_data.h"

namespace corvale::guest::testing {

QEL_SECTION_RECORDS(classes::RegistrationDatumRecord, qelrdat, LinkedRegistrationData)

}  // namespace corvale::guest::testing
