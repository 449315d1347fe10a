/*
 * Holds the out-of-line virtual destructor, which has no work to do.
 */
#include "QorLogs.h"

CQorLogs::~CQorLogs() {}
