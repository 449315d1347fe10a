// QorVqUICmdDisconnect: asks the agent to disconnect ("disconnect", the base's
// default request) and reports the agent's answer with disconnectResult: an
// empty text is success, anything else the agent's error. A send that wrote
// nothing is reported the same way. The reply reader leaves the status model
// alone except for its in-progress flag. GUI thread only; no state.
#pragma once

#include <QString>

#include "QorVqUICmdBase.h"

class QorVqUICmdDisconnect : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdDisconnect(QObject *parent = nullptr);

    void sendDisconnect();
    void HandleRespFromVqA(const QString &reply) override;

Q_SIGNALS:
    void disconnectResult(QString content);

private:
    void clearInProgress();
};
