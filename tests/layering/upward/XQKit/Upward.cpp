#include "platform/system/Session.h"
#include "TorvaneTool/AppDelegate.h"
