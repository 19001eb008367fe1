#pragma once

#include <QByteArrayView>
#include <QString>

// The secret that a phone or a control desk shows to steer the prompter: 128 bits from the
// system's secure random source, written in RFC 4648 base32 without padding (26 characters,
// A–Z and 2–7, which survive typing, reading aloud and a QR code's alphanumeric mode).
QString newPairingCode();

// Whether a presented code is the pairing code, in a time that does not depend on where the two
// first differ (only on the length of what was presented).
bool sameCode(QByteArrayView presented, QByteArrayView code);
