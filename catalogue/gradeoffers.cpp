#include "catalogue/gradeoffers.h"

#include "catalogue/boxkeys.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// One range of grade ids and its row. Ranges are tested in table order and
// the first that holds the grade id wins.
struct GradeRange {
    int first;
    int last;
    GradeOffer offer;
};

const std::vector<GradeRange> &gradeRanges()
{
    using Rule = GradeOffer::Rule;
    static const std::vector<GradeRange> ranges = {
        // 一年级, 二年级
        {std::numeric_limits<int>::min(),
         1,
         {Rule::Offers,
          {"cb_yw", "cb_df", "cb_sx", "cb_sx_rj", "cb_sx_bsd", "cb_kx", "cb_kx_kj", "cb_kx_xj",
           "cb_kx_yj"}}},
        // 三年级 to 六年级
        {2,
         5,
         {Rule::Offers,
          {"cb_yw", "cb_df", "cb_sx", "cb_sx_rj", "cb_sx_bsd", "cb_en", "cb_en_rj", "cb_en_wy",
           "cb_en_kp", "cb_kx", "cb_kx_kj", "cb_kx_xj", "cb_kx_yj"}}},
        // 七年级
        {6,
         6,
         {Rule::Withholds,
          {"cb_kx", "cb_kx_kj", "cb_kx_xj", "cb_kx_yj", "cb_hx", "cb_wl", "cb_wl_kj", "cb_wl_ly",
           "cb_en_wy", "cb_en_kp", "cb_ls_rm", "cb_wl_rj"}}},
        // 八年级
        {7,
         7,
         {Rule::Withholds,
          {"cb_kx", "cb_kx_kj", "cb_kx_xj", "cb_kx_yj", "cb_hx", "cb_en_wy", "cb_en_kp",
           "cb_ls_rm"}}},
        // 九年级
        {8,
         8,
         {Rule::Offers,
          {"cb_yw", "cb_hx", "cb_sx", "cb_sx_rj", "cb_en", "cb_en_rj", "cb_wl", "cb_wl_ly"}}},
        // 高一, 高二, and any other id
        {std::numeric_limits<int>::min(),
         std::numeric_limits<int>::max(),
         {Rule::Offers,
          {"cb_yw", "cb_hx", "cb_df", "cb_sx", "cb_sx_bsd", "cb_sw", "cb_sw_rj", "cb_ls",
           "cb_ls_rj", "cb_ls_rm", "cb_en", "cb_en_rj", "cb_wl", "cb_wl_rj", "cb_dl", "cb_dl_rj",
           "cb_dl_zt"}}},
    };
    return ranges;
}
} // namespace

// The last range holds every id, so the search always ends on a range.
const GradeOffer &gradeOffer(int gradeId)
{
    const std::vector<GradeRange> &ranges = gradeRanges();
    return std::find_if(ranges.begin(), ranges.end(),
                        [gradeId](const GradeRange &range) {
                            return gradeId >= range.first && gradeId <= range.last;
                        })
        ->offer;
}

QStringList offeredBoxes(int gradeId)
{
    const GradeOffer &offer = gradeOffer(gradeId);
    QStringList offered;
    for (const BoxKey &box : boxKeys) {
        const bool listed =
            std::any_of(offer.boxes.begin(), offer.boxes.end(),
                        [&box](const char *name) { return std::strcmp(name, box.box) == 0; });
        if (listed == (offer.rule == GradeOffer::Rule::Offers))
            offered << QLatin1String(box.box);
    }
    return offered;
}
