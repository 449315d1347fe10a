/*
 * Gives the class's virtual destructor its out-of-line definition, with nothing to release.
 */
#include "QorHelp.h"

CQorHelp::~CQorHelp() {}
