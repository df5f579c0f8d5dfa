#include "platform/foundation/Value.h"
#include "platform/system/Session.h"
