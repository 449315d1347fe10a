// CQorBaseCache: an empty holder kept for the client's layout; it has no state.
#pragma once

class CQorBaseCache {
public:
    CQorBaseCache() = default;
    virtual ~CQorBaseCache();
};
