// Everything a COM client needs: types, interfaces, BSTRs and the runtime calls.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/class_registration.h"
#include "platform/com/com_base.h"
#include "platform/com/com_interfaces.h"
#include "platform/com/com_runtime.h"
