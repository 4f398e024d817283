// Setting a check box or a radio button from code without running its handlers: the state the
// program puts in a box is not the user's click.
#pragma once

// The box kinds are complete here so that any of them converts.
#include <QCheckBox>
#include <QRadioButton>

// Sets box to state; no handler of the box, nor of the buttons of its exclusive group that change
// with it, runs. A null box is ignored.
void SetCheckedSilent(QAbstractButton* box, bool state);

// The same for a radio button: the group's other button follows, silently too.
inline void SetRadioSilent(QAbstractButton* button, bool state) {
    SetCheckedSilent(button, state);
}
