#pragma once

// The 29 subject boxes by object name, in the order every box list of the
// window uses, each with the subject key that ties it to lessons.
struct BoxKey {
    const char *box;
    const char *key;
};

inline constexpr BoxKey boxKeys[] = {
    {"cb_yw", "语文"},
    {"cb_hx", "化学"},
    {"cb_df", "道德"},
    {"cb_sx", "数学"},
    {"cb_sx_rj", "数学人教"},
    {"cb_sx_bsd", "数学北师大"},
    {"cb_sw", "生物"},
    {"cb_sw_rj", "生物人教"},
    {"cb_sw_ys", "生物冀少"},
    {"cb_ls", "历史"},
    {"cb_ls_rj", "历史人教"},
    {"cb_ls_rm", "历史人民"},
    {"cb_en", "英语"},
    {"cb_en_rj", "英语人教"},
    {"cb_en_wy", "英语外研"},
    {"cb_en_kp", "英语科普"},
    {"cb_wl", "物理"},
    {"cb_wl_rj", "物理人教"},
    {"cb_wl_ly", "物理沪粤"},
    {"cb_wl_kj", "物理教科"},
    {"cb_kx", "科学"},
    {"cb_kx_kj", "科学教科"},
    {"cb_kx_xj", "科学湘教"},
    {"cb_kx_yj", "科学粤教"},
    {"cb_dl", "地理"},
    {"cb_dl_rj", "地理人教"},
    {"cb_dl_zt", "地理中图"},
    {"cb_dl_yj", "地理粤教"},
    {"cb_dl_swxq", "地理商务星球"},
};
