/*
 * Supplies the virtual destructor's out-of-line definition, which does nothing.
 */
#include "QorNotifications.h"

CQorNotifications::~CQorNotifications() {}
