/*
 * Compares C++ option enumerations with the twins that QML sees, by key name, by number of keys
 * and by the way back from twin to case. addTwinRows() makes one row per case of an enumeration,
 * and a single slot checks the rows of both. A last slot feeds in numbers that belong to no case.
 */
#include "TestRegistry.h"
#include "model/QmlEnums.h"

#include <QMetaEnum>
#include <QTest>

using namespace pelko;

namespace {

template <CatalogEnum E> void addTwinRows(const char *enumName)
{
    const QMetaEnum twin = QMetaEnum::fromType<qml::TwinOf<E>>();
    for (E value : allCases<E>())
        QTest::addRow("%s.%s", enumName, qPrintable(caseName(value)))
            << caseName(value) << QString::fromLatin1(twin.valueToKey(int(qml::shown(value))))
            << twin.keyCount() << int(caseCount<E>())
            << (qml::fromShown<E>(qml::shown(value)) == value);
}

} // namespace

// Each option enumeration that QML names has a twin with capitalised keys: the same
// cases, in the same order.
class QmlEnumsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twinKeysAreTheCaseNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("cases");
        QTest::addColumn<bool>("comesBack");
        addTwinRows<AppearanceMode>("AppearanceMode");
        addTwinRows<ConversionMode>("ConversionMode");
    }
    void twinKeysAreTheCaseNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(int, keys);
        QFETCH(int, cases);
        QFETCH(bool, comesBack);
        QCOMPARE(key, name.front().toUpper() + name.mid(1));
        // The rows walk the C++ cases, so an extra key in the twin shows up only in this count.
        QCOMPARE(keys, cases);
        QVERIFY(comesBack);
    }

    // QML hands over whatever number a binding makes.
    void numbersBeyondTheCasesNameNone()
    {
        using Case = qml::AppearanceMode::Case;
        QCOMPARE(qml::fromShown<AppearanceMode>(Case::Dark), AppearanceMode::dark);
        QCOMPARE(qml::fromShown<AppearanceMode>(static_cast<Case>(3)), std::nullopt);
        QCOMPARE(qml::fromShown<AppearanceMode>(static_cast<Case>(-1)), std::nullopt);
    }
};

PELKO_REGISTER_TEST(QmlEnumsTest)
#include "tst_qmlenums.moc"
