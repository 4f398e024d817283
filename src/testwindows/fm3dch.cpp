#include "testwindows/fm3dch.h"

Tfm3dch* fm3dch = nullptr;

Tfm3dch::Tfm3dch(QWidget* parent) : platform::Form("fm3dch", QStringLiteral("3d angles"), parent) {}
