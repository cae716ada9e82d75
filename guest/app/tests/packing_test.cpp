#include "guest/app/tests/net_fixture.h"
