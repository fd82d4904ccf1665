#include "model/ArchivedItem.h"

// ArchivedItem is a plain value; everything it does is inline in the header.
