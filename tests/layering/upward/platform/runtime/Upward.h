#include "platform/runtime/Object.h"
#include <platform/foundation/URL.h>
