// CQorHip: an empty holder kept for the client's layout; it has no state.
#pragma once

class CQorHip {
public:
    CQorHip() = default;
    virtual ~CQorHip();
};
