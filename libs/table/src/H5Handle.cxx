/*
 * Closes HDF5 ids of any kind through one handle type, turns off HDF5's automatic error printing
 * for a scope, and turns the HDF5 error stack into text for messages.
 */
#include <pulseflow/table/H5Handle.h>

namespace pftable {

bool H5Id::close() {
    if (id_ < 0) return true;
    // The id is cleared before it is closed, so the handle is invalid afterwards whether or not
    // the close succeeds, and a second call does nothing.
    const hid_t id = std::exchange(id_, H5I_INVALID_HID);
    herr_t status = -1;
    switch (H5Iget_type(id)) {
    case H5I_FILE:
        status = H5Fclose(id);
        break;
    case H5I_GROUP:
        status = H5Gclose(id);
        break;
    case H5I_DATASET:
        status = H5Dclose(id);
        break;
    case H5I_DATASPACE:
        status = H5Sclose(id);
        break;
    case H5I_DATATYPE:
        status = H5Tclose(id);
        break;
    case H5I_ATTR:
        status = H5Aclose(id);
        break;
    case H5I_GENPROP_LST:
        status = H5Pclose(id);
        break;
    // An id of a kind not listed here is not closed, and the call reports failure.
    default:
        break;
    }
    return status >= 0;
}

H5Quiet::H5Quiet() {
    // Saves the current handler so the destructor can restore it; scopes nest, with each one
    // restoring whatever was set before it.
    H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

H5Quiet::~H5Quiet() {
    H5Eset_auto2(H5E_DEFAULT, func_, data_);
}

namespace {

herr_t CollectMessage(unsigned, const H5E_error2_t* entry, void* out) {
    auto& text = *static_cast<std::string*>(out);
    if (entry->desc && *entry->desc) {
        if (!text.empty()) text += ": ";
        text += entry->desc;
    }
    return 0;
}

} // namespace

std::string H5ErrorText() {
    std::string text;
    // Joins the descriptions from the outermost call to the innermost with ": ", then clears the
    // stack so later messages do not repeat them.
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, CollectMessage, &text);
    H5Eclear2(H5E_DEFAULT);
    return text.empty() ? "HDF5 error" : text;
}

} // namespace pftable
