// CQorWelcome: an empty holder kept for the client's layout; it has no state.
#pragma once

class CQorWelcome {
public:
    CQorWelcome() = default;
    virtual ~CQorWelcome();
};
