/*
 * Ties the subject boxes to the selection. connect_subject_boxes fills subject_boxes, which the
 * other methods work on, and routes each box's change to check_santai, so it has to run before
 * them.
 */
#include "window/mywindow.h"

#include "window/availability.h"
#include "window/linkage.h"
#include "window/subjectboxes.h"

void MyWindow::hui_kexuan(const QList<QCheckBox *> &boxes)
{
    enableBoxes(boxes);
}

void MyWindow::check_santai(QCheckBox *cb)
{
    // The linkage object lives for this one change and carries nothing over to the next.
    BoxLinkage(subject_boxes, list_yx, dict_js, grade_id, prompts(), textEdit).stateChanged(cb);
}

void MyWindow::set_checkbox()
{
    // checkedId() gives -1 while no grade button is checked.
    grade_id = btn_group->checkedId();
    applyGrade(subject_boxes, grade_id);
}

void MyWindow::clear_subjects()
{
    untickBoxes(subject_boxes);
}

void MyWindow::show_date_list()
{
    combox_date->showPopup();
}

void MyWindow::connect_subject_boxes()
{
    subject_boxes = findSubjectBoxes(this);
    // Direct connections in the wiring's order; the handler reads the new
    // state from the box itself.
    for (QCheckBox *box :
         {cb_yw,      cb_hx,    cb_df,    cb_sx,    cb_sx_rj, cb_sx_bsd, cb_sw,    cb_sw_rj,
          cb_sw_ys,   cb_ls,    cb_ls_rj, cb_ls_rm, cb_en,    cb_en_rj,  cb_en_wy, cb_en_kp,
          cb_kx,      cb_kx_kj, cb_kx_yj, cb_kx_xj, cb_dl,    cb_dl_rj,  cb_dl_zt, cb_dl_yj,
          cb_dl_swxq, cb_wl,    cb_wl_rj, cb_wl_ly, cb_wl_kj})
        connect(box, checkStateChanged, this, [this, box] { check_santai(box); });
}
