// CQorNotifications: an empty holder kept for the client's layout; it has no state.
#pragma once

class CQorNotifications {
public:
    CQorNotifications() = default;
    virtual ~CQorNotifications();
};
