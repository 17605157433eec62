#include "datafile/module_statements.h"

#include <optional>

#include "kernel/errors.h"
#include "kernel/memory_image.h"

namespace korvante::datafile {

namespace {

constexpr uint16_t kNameLength = 8;
constexpr uint16_t kExtensionLength = 8;  // module_extension, into request bytes 08h-0Fh

// The name operand into the request; the frame's shared buffer marked empty and the
// request's open mode and block cleared, whatever follows.
ModuleName read_module_name(FileStatement& st) {
    st.set_status(kStatusNothing);
    st.buffer().mark_empty();
    fileservice::FileRequest req = st.request();
    req.set_open_mode(0);
    req.set_block(0);
    for (uint16_t i = 0; i < kNameLength; ++i) req.set_byte(i, ' ');
    for (uint16_t i = 0; i < kExtensionLength; ++i)
        req.set_byte(uint16_t(kNameLength + i),
                     st.rt.data8(uint16_t(kernel::cell::kModuleExtension + i)));

    const uint8_t marker = st.fetch_operand();
    if (marker == operand::kQuote) {
        uint16_t count = 0;
        for (uint8_t c = st.fetch_operand(); c != operand::kQuote; c = st.fetch_operand()) {
            if (count == kNameLength) st.fail(kernel::ERR_BAD_MODULE_NAME);
            req.set_byte(count++, c);
        }
    } else if (operand::is_variable(marker)) {
        const values::ResolvedOperand name = st.variable_operand(marker);
        if (name.length > kNameLength) st.fail(kernel::ERR_BAD_MODULE_NAME);
        for (uint16_t i = 0; i < name.length; ++i)
            req.set_byte(i, st.rt.data8(uint16_t(name.address + i)));
    } else {
        st.fail(kernel::ERR_BAD_MODULE_NAME);
    }

    ModuleName field;
    for (uint16_t i = 0; i < field.size(); ++i) field[i] = req.byte(i);
    return field;
}

// The entry of the module named by the operand, once it is in place.
std::optional<uint16_t> load_named_module(FileStatement& st) {
    const ModuleName name = read_module_name(st);
    const ModuleLoader loader = st.state.module_loader;
    uint16_t entry = 0;
    if (loader == nullptr || !loader(st.rt, name, entry)) return std::nullopt;
    return entry;
}

}  // namespace

void install_module_loader(kernel::Runtime& rt, ModuleLoader loader) {
    datafile_state(rt).module_loader = loader;
}

kernel::ServiceResult chain_module(FileStatement& st) {
    const std::optional<uint16_t> entry = load_named_module(st);
    if (!entry) return st.finish();
    // A new module starts with the shared-file translation off.
    st.state.share_mode = kShareOff;
    return st.finish(kStatusDone).then_continue_at(*entry);
}

kernel::ServiceResult load_module(FileStatement& st) {
    if (load_named_module(st)) st.set_status(kStatusDone);
    return st.finish();
}

}  // namespace korvante::datafile
