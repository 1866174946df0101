// Every list column that shows dates, under the regional formats of several
// countries: each date of a year shows whole in its column, month names and
// two-digit days and all.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLocale>
#include <QStyle>
#include <functional>
#include <string>
#include <vector>

#include "balances/gl_history_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/screen_text.h"
#include "platform/typed_fields.h"
#include "storage/lib/date_time.h"
#include "tests/support/regional_formats.h"

namespace ostrel {
namespace {

using DateColumnsTest = LedgerTest;

// Fault pinned: the JV list's Date column was sized for "30 Sep 2024" and cut
// "Nov 30, 2…" under American formats and "31 janv. 2…" under French ones,
// so the year couldn't be read.
TEST_F(DateColumnsTest, EveryDateOfAYearShowsWholeInItsColumn) {
    struct TList {
        const char* Name;
        std::function<TForm*()> Open;
        std::function<TDBGrid*(TForm&)> Grid;
    };
    const TList lists[] = {
        {"JVs", [] { return new TfrmJVs(); }, [](TForm& f) { return static_cast<TfrmJVs&>(f).DBGrid1; }},
        {"GL History", [] { return new TfrmGLHistory(); },
         [](TForm& f) { return static_cast<TfrmGLHistory&>(f).DBGrid1; }},
    };
    for (const char* region : {"C", "en_US", "en_GB", "en_ZA", "en_CA", "fr_FR", "de_DE"}) {
        testsupport::RegionalFormats formats{QLocale(QLatin1String(region))};
        for (const TList& list : lists) {
            SCOPED_TRACE(std::string(region) + " " + list.Name);
            TForm* window = list.Open();
            TDBGrid& grid = *list.Grid(*window);
            int dates = 0;
            for (int i = 0; i < grid.ColumnCount(); ++i) {
                TColumn& column = grid.Column(i);
                const auto* field = dynamic_cast<const TDateTimeField*>(column.Field());
                if (!field) continue;
                ++dates;
                // The cell's text between the style's margins, as an item
                // view lays it out.
                const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
                const int room = column.Width() - 2 * margin;
                const QFontMetrics metrics(grid.font());
                std::string cut;
                vovida::TDateTime day = 0, end = 0;
                ASSERT_TRUE(vovida::TryEncodeDate(2026, 1, 1, day));
                ASSERT_TRUE(vovida::TryEncodeDate(2027, 1, 1, end));
                for (; day < end && cut.empty(); day += 1) {
                    const QString text = ScreenText(vovida::FormatDateTime(field->DisplayFormat(), day));
                    if (metrics.horizontalAdvance(text) > room) cut = text.toStdString();
                }
                EXPECT_EQ(cut, "") << column.FieldName() << " is " << column.Width() << " pixels wide";
            }
            EXPECT_EQ(dates, 1);
            delete window;
        }
    }
}

}  // namespace
}  // namespace ostrel
