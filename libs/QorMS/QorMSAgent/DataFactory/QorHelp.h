// CQorHelp: an empty holder kept for the client's layout; it has no state.
#pragma once

class CQorHelp {
public:
    CQorHelp() = default;
    virtual ~CQorHelp();
};
