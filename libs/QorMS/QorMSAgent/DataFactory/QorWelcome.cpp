/*
 * Defines the virtual destructor outside the header; it has nothing to release.
 */
#include "QorWelcome.h"

CQorWelcome::~CQorWelcome() {}
