// The GUI's process-wide values: the screen rectangle every window is placed
// by, the two button style sheets, and the welcome and help state. All of
// them are read and written on the GUI thread only.
#pragma once

#include <QRect>
#include <QString>

// Primary screen geometry (width = right - left + 1, height = bottom - top + 1).
extern int g_nScreenX;
extern int g_nScreenY;
extern int g_nScreenWidth;
extern int g_nScreenHeight;

// Button style sheets from ":/primary_style.qss" and ":/secondary_style.qss";
// empty until qorLoadStyleSheets runs.
extern QString g_csPrimaryStyle;
extern QString g_csSecondaryStyle;

// Welcome and help pages: null locations when there is no page.
extern QString g_csWelcomeLocation;
extern QString g_csHelpLocation;
extern bool g_bDisplayWelcome;
extern bool g_bAllowHideWelcome;
extern bool g_bHipMsgRcvd;

// Registers the GUI's compiled resources; call once before any ":/" path is used.
void qorInitResources();
// Copies a screen geometry into the screen rectangle.
void qorSetScreenRect(const QRect &geometry);
// Reads a resource text up to its first NUL byte; empty when it cannot be read.
QString qorReadResourceText(const QString &path);
// Loads both style sheets into the globals: false when either is missing.
bool qorLoadStyleSheets();
// Where a window of size w x h is centred on the home screen's rectangle
// (integer division toward zero); QorVqUIPlacement.h places windows by it.
QPoint qorCentredPos(int w, int h);
