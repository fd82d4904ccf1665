#include "model/ReminderGroup.h"

// ReminderGroup is a plain value; everything it does is inline in the header.
