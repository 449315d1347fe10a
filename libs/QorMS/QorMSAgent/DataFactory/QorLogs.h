// CQorLogs: an empty holder kept for the client's layout; it has no state.
#pragma once

class CQorLogs {
public:
    CQorLogs() = default;
    virtual ~CQorLogs();
};
