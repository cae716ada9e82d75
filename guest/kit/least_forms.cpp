#include "guest/kit/least_forms.h"

namespace corvale::guest::least {

QEL_SECTION_RECORDS(LeastFormNote, qelleast, LinkedLeastFormNotes)

}  // namespace corvale::guest::least
