#include "selection/availability.h"

#include "selection/subjectboxes.h"

#include <QCheckBox>
#include <algorithm>
#include <limits>
#include <vector>

namespace
{
enum class Rule {
    Offers,    // the boxes the grade leaves enabled
    Withholds, // the boxes the grade disables, in the order of disabling
};

// One range of grade ids and its boxes. Ranges are tested in table order and
// the first that holds the grade id wins.
struct GradeRange {
    int first;
    int last;
    Rule rule;
    std::vector<const char *> boxes;
};

const std::vector<GradeRange> &gradeRanges()
{
    static const std::vector<GradeRange> ranges = {
        // 一年级, 二年级
        {std::numeric_limits<int>::min(),
         1,
         Rule::Offers,
         {"cb_yw", "cb_df", "cb_sx", "cb_sx_rj", "cb_sx_bsd", "cb_kx", "cb_kx_kj", "cb_kx_xj",
          "cb_kx_yj"}},
        // 三年级 to 六年级
        {2,
         5,
         Rule::Offers,
         {"cb_yw", "cb_df", "cb_sx", "cb_sx_rj", "cb_sx_bsd", "cb_en", "cb_en_rj", "cb_en_wy",
          "cb_en_kp", "cb_kx", "cb_kx_kj", "cb_kx_xj", "cb_kx_yj"}},
        // 七年级
        {6,
         6,
         Rule::Withholds,
         {"cb_kx", "cb_kx_kj", "cb_kx_xj", "cb_kx_yj", "cb_hx", "cb_wl", "cb_wl_kj", "cb_wl_ly",
          "cb_en_wy", "cb_en_kp", "cb_ls_rm", "cb_wl_rj"}},
        // 八年级
        {7,
         7,
         Rule::Withholds,
         {"cb_kx", "cb_kx_kj", "cb_kx_xj", "cb_kx_yj", "cb_hx", "cb_en_wy", "cb_en_kp",
          "cb_ls_rm"}},
        // 九年级
        {8,
         8,
         Rule::Offers,
         {"cb_yw", "cb_hx", "cb_sx", "cb_sx_rj", "cb_en", "cb_en_rj", "cb_wl", "cb_wl_ly"}},
        // 高一, 高二, and any other id
        {std::numeric_limits<int>::min(),
         std::numeric_limits<int>::max(),
         Rule::Offers,
         {"cb_yw", "cb_hx", "cb_df", "cb_sx", "cb_sx_bsd", "cb_sw", "cb_sw_rj", "cb_ls", "cb_ls_rj",
          "cb_ls_rm", "cb_en", "cb_en_rj", "cb_wl", "cb_wl_rj", "cb_dl", "cb_dl_rj", "cb_dl_zt"}},
    };
    return ranges;
}

// The last range holds every id, so the search always ends on a range.
const GradeRange &rangeFor(int gradeId)
{
    const std::vector<GradeRange> &ranges = gradeRanges();
    return *std::find_if(ranges.begin(), ranges.end(), [gradeId](const GradeRange &range) {
        return gradeId >= range.first && gradeId <= range.last;
    });
}

bool listed(const GradeRange &range, const QCheckBox *box)
{
    for (const char *name : range.boxes) {
        if (box->objectName() == QLatin1String(name))
            return true;
    }
    return false;
}
} // namespace

void applyGrade(const QList<QCheckBox *> &boxes, int gradeId)
{
    enableBoxes(boxes);
    const GradeRange &range = rangeFor(gradeId);
    if (range.rule == Rule::Offers) {
        // Each box is unticked before it is disabled, one box after the other.
        for (QCheckBox *box : boxes) {
            box->setChecked(false);
            if (!listed(range, box))
                box->setEnabled(false);
        }
        return;
    }
    for (const char *name : range.boxes) {
        for (QCheckBox *box : boxes) {
            if (box->objectName() == QLatin1String(name))
                box->setEnabled(false);
        }
    }
    untickBoxes(boxes);
}
