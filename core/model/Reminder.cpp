#include "model/Reminder.h"

// Reminder is a plain value; everything it does is inline in the header.
