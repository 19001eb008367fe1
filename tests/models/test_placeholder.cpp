/*
 * Runs a single empty test, which passes by doing nothing.
 */
#include <QTest>
class Placeholder : public QObject { Q_OBJECT private Q_SLOTS: void t() {} };
QTEST_GUILESS_MAIN(Placeholder)
#include "test_placeholder.moc"
