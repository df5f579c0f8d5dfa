// A test of the runtime that reaches up into the toolkit: the check must name it.
#include "platform/appkit/Event.h"
