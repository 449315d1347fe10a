/*
 * Defines the virtual destructor out of line; its body is empty.
 */
#include "QorHip.h"

CQorHip::~CQorHip() {}
