/*
 * Creates the device and the objects it hands out, each as a thin owner of an OpenGL name or of a
 * plain description. A creating call checks its arguments, enters the DeviceCore to get the
 * context current on the device's thread, makes the GL object, and writes the result out only on
 * success. Each object holds the core rather than the device, and destructors pass GL names back
 * to the core, so objects may outlive the device and be released on other threads. Textures shared
 * between devices take turns through a key and a GL fence.
 */
#include "platform/GfxDevice.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>

#include "platform/GfxCore.h"
#include "platform/GfxFactory.h"

namespace platform::gfx {

using detail::DeviceCore;
using detail::GlKind;

const char* resultName(Result result) {
    switch (result) {
    case Result::ok: return "OK";
    case Result::fail: return "FAIL";
    case Result::invalidCall: return "INVALID_CALL";
    case Result::deviceRemoved: return "DEVICE_REMOVED";
    case Result::deviceReset: return "DEVICE_RESET";
    case Result::deviceHung: return "DEVICE_HUNG";
    case Result::waitTimeout: return "WAIT_TIMEOUT";
    }
    return "UNKNOWN";
}

// Returns 0 for unknown, which createInputLayout relies on to refuse such an element.
unsigned formatBytes(Format format) {
    switch (format) {
    case Format::r8Unorm: return 1;
    case Format::rgba8Unorm: return 4;
    case Format::r32g32Float: return 8;
    case Format::r32g32b32Float: return 12;
    case Format::r32g32b32a32Float: return 16;
    case Format::r16Uint: return 2;
    case Format::r32Uint: return 4;
    case Format::unknown: break;
    }
    return 0;
}

// The serial is unique in the process, unlike a GL name, which can be used again after a delete.
DeviceChild::DeviceChild(std::shared_ptr<DeviceCore> core) : core_(std::move(core)), serial_(detail::nextSerial()) {}

Buffer::Buffer(std::shared_ptr<DeviceCore> core, const BufferDesc& desc) : DeviceChild(std::move(core)), desc_(desc) {}
// A name still 0, as when creation stopped early, is ignored by retire, so half-made objects can
// be dropped freely. The same holds for the other destructors here.
Buffer::~Buffer() { core_->retire(GlKind::buffer, name_); }

Texture2D::Texture2D(std::shared_ptr<DeviceCore> core, const TextureDesc& desc)
    : DeviceChild(std::move(core)), desc_(desc) {}
// With a shared surface the storage may still be shown by another device's texture, so the name is
// left to SharedSurface. The read framebuffer belongs to this texture alone, since framebuffers
// are not shared between contexts.
Texture2D::~Texture2D() {
    core_->retire(GlKind::framebuffer, readFramebuffer_);
    if (!shared_) core_->retire(GlKind::texture, name_);
}

Result Texture2D::sharedHandle(SharedHandle* handle) const {
    if (!shared_ || !handle) return Result::invalidCall;
    *handle = shared_->handle;
    return Result::ok;
}

// Waits twice: this thread waits until the surface is free under the asked key, then the GPU waits
// for the last holder's commands. The key starts at 0, so acquireSync(0) succeeds first; after
// releaseSync(1) only acquireSync(1) gets through. A timeout of 0 checks once, and on a timeout
// nothing has been taken.
Result Texture2D::acquireSync(uint64_t key, unsigned timeoutMs) {
    if (!shared_) return Result::invalidCall;
    if (core_->lost.load() != Result::ok) return Result::deviceRemoved;
    if (!core_->enter()) return core_->refused();
    GLsync fence = nullptr;
    {
        std::unique_lock lock(shared_->mutex);
        detail::SharedSurface& surface = *shared_;
        if (!surface.released.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [&] { return !surface.held && surface.key == key; }))
            return Result::waitTimeout;
        surface.held = true;
        fence = surface.fence;  // stays valid: only a release replaces it, and we hold the mutex
    }
    // Queues the wait in the GL command stream and returns at once; commands issued after it run
    // when the fence has passed. There is no fence before the first release.
    if (fence) glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
    return Result::ok;
}

// Puts a fence behind the commands issued so far, then publishes it with the next key in one
// locked step, so a waiter that sees the key also sees the matching fence.
Result Texture2D::releaseSync(uint64_t key) {
    if (!shared_) return Result::invalidCall;
    if (!core_->enter()) return core_->refused();
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();  // the other context waits on this fence: it must reach the GPU
    GLsync previous = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        // A release without a matching acquire changes nothing shared; the new fence is deleted
        // because no one will wait on it.
        if (!shared_->held) {
            glDeleteSync(fence);
            return Result::invalidCall;
        }
        previous = shared_->fence;
        shared_->fence = fence;
        shared_->key = key;
        shared_->held = false;
    }
    // Wakes all waiters because they may want different keys; waking one could pick a thread whose
    // key does not match and leave the right one asleep.
    shared_->released.notify_all();
    // The old fence can go even if a GPU wait on it is still queued, as GL puts off the deletion
    // until such waits are done.
    if (previous) glDeleteSync(previous);
    return Result::ok;
}

// Holding the texture keeps its storage alive for as long as the view exists, even if the caller
// drops the texture first.
RenderTargetView::RenderTargetView(std::shared_ptr<DeviceCore> core, std::shared_ptr<Texture2D> texture)
    : DeviceChild(std::move(core)), texture_(std::move(texture)) {}
RenderTargetView::~RenderTargetView() { core_->retire(GlKind::framebuffer, framebuffer_); }

ShaderResourceView::ShaderResourceView(std::shared_ptr<DeviceCore> core, std::shared_ptr<Texture2D> texture)
    : DeviceChild(std::move(core)), texture_(std::move(texture)) {}

Shader::Shader(std::shared_ptr<DeviceCore> core, ShaderBlob blob) : DeviceChild(std::move(core)), blob_(std::move(blob)) {}
// The serial goes along so that the core can also delete programs linked from this shader.
Shader::~Shader() { core_->retire(GlKind::shader, name_, serial()); }

InputLayout::InputLayout(std::shared_ptr<DeviceCore> core, std::vector<Element> elements)
    : DeviceChild(std::move(core)), elements_(std::move(elements)) {}

SamplerState::SamplerState(std::shared_ptr<DeviceCore> core, const SamplerDesc& desc)
    : DeviceChild(std::move(core)), desc_(desc) {}
SamplerState::~SamplerState() { core_->retire(GlKind::sampler, name_); }

namespace {

// Rows of CPU copies start on 64-byte boundaries, as mapped GPU memory would.
unsigned alignedRowPitch(int width, Format format) { return (width * formatBytes(format) + 63u) & ~63u; }

struct TextureFormatGl {
    GLint internal;
    GLenum format;
};
// Handles just the two formats createTexture2D lets through, so whatever is not r8Unorm is
// rgba8Unorm here.
TextureFormatGl textureFormatGl(Format format) {
    return format == Format::r8Unorm ? TextureFormatGl{GL_R8, GL_RED} : TextureFormatGl{GL_RGBA8, GL_RGBA};
}

// The name is pasted into GLSL text by wrappedSource, so it must be a plain identifier. "main" is
// refused because the wrapper defines its own.
bool validEntryPoint(const std::string& name) {
    // Longer names are refused rather than cut, so a caller never runs another function.
    if (name.empty() || name.size() > 135) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return name != "main";
}

}  // namespace

Device::~Device() = default;

// Gives the finer reason. After a guilty reset checkLost returns deviceRemoved, while this returns
// deviceHung.
Result Device::removedReason() const { return core_->lost.load(); }

void Device::releaseThread() {
    // Comes before the core lets go: an object whose last reference falls here must still reach
    // retire while it can delete, since names retired later are dropped.
    if (context_ && core_->onOwnerThread()) context_->dropBindings();
    core_->releaseThread();
}

// False for every thread until one has entered the core, and false again once that thread has
// released it.
bool Device::isDeviceThread() const { return core_->onOwnerThread(); }

// Stores a loss for the next checkLost call to report. The reason is used only when the code is
// deviceRemoved.
void Device::failNextPresent(Result code, Result reason) {
    injectedCode_ = code;
    injectedReason_ = reason;
}

// An injected loss comes first and is used up by one call, but lost keeps it. After
// failNextPresent(deviceRemoved, deviceHung), this call returns deviceRemoved, removedReason gives
// deviceHung, and later calls still return deviceRemoved.
Result Device::checkLost() {
    if (injectedCode_ != Result::ok) {
        const Result code = injectedCode_;
        core_->lost = code == Result::deviceRemoved ? injectedReason_ : code;
        injectedCode_ = Result::ok;
        return code;
    }
    const Result lost = core_->lost.load();
    if (lost != Result::ok) return lost == Result::deviceReset ? Result::deviceReset : Result::deviceRemoved;
    // The reset status can be asked only with the context current, made robust, and the entry
    // point loaded. Without these there is nothing to ask and the answer is ok.
    if (!core_->enter() || !detail::glxSystem()->robust || !glGetGraphicsResetStatusARB) return Result::ok;
    switch (glGetGraphicsResetStatusARB()) {
    case GL_NO_ERROR: return Result::ok;
    case GL_GUILTY_CONTEXT_RESET_ARB:  // our own commands brought the GPU down
        core_->lost = Result::deviceHung;
        return Result::deviceRemoved;
    case GL_INNOCENT_CONTEXT_RESET_ARB:  // someone else's did: start again
        core_->lost = Result::deviceReset;
        return Result::deviceReset;
    default:
        core_->lost = Result::deviceRemoved;
        return Result::deviceRemoved;
    }
}

// Reads an atomic counter rather than the map's size, because the map belongs to the device's
// thread and this may be called from others.
int Device::programCount() const { return core_->programCount.load(std::memory_order_relaxed); }

// When initial data is given, it must hold at least byteWidth bytes. If GL reports an error, the
// buffer goes out of scope and its destructor gives the name back.
Result Device::createBuffer(const BufferDesc& desc, const SubresourceData* initial, std::shared_ptr<Buffer>* out) {
    if (!out || desc.byteWidth == 0) return Result::invalidCall;
    if (desc.usage == Usage::staging) return Result::invalidCall;
    if (desc.usage == Usage::dynamic && !(desc.cpuAccess & cpuAccessWrite)) return Result::invalidCall;
    if (!core_->enter()) return core_->refused();
    std::shared_ptr<Buffer> buffer(new Buffer(core_, desc));
    glGenBuffers(1, &buffer->name_);
    // This binding point is not among those tracked in applied, so creating a buffer does not
    // disturb the vertex, index or block bindings recorded there.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name_);
    glBufferData(GL_COPY_WRITE_BUFFER, desc.byteWidth, initial ? initial->data : nullptr,
                 desc.usage == Usage::dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    // Constant buffers keep a CPU copy too: loose shader uniforms are set from it at the draw.
    if (desc.usage == Usage::dynamic || (desc.bindFlags & bindConstantBuffer)) {
        // Zero-filled first, so the copy has defined contents even when there is no initial data.
        buffer->shadow_.assign(desc.byteWidth, 0);
        if (initial && initial->data) std::memcpy(buffer->shadow_.data(), initial->data, desc.byteWidth);
    }
    if (glGetError() != GL_NO_ERROR) return Result::fail;
    *out = std::move(buffer);
    return Result::ok;
}

// The usage decides where the pixels live: default has a GL texture only, staging a CPU copy only,
// and dynamic both. A staging texture therefore keeps name 0, which createShaderResourceView
// refuses.
Result Device::createTexture2D(const TextureDesc& desc, const SubresourceData* initial,
                               std::shared_ptr<Texture2D>* out) {
    if (!out || desc.width <= 0 || desc.height <= 0) return Result::invalidCall;
    if (desc.format != Format::r8Unorm && desc.format != Format::rgba8Unorm) return Result::invalidCall;
    if (desc.usage == Usage::dynamic && !(desc.cpuAccess & cpuAccessWrite)) return Result::invalidCall;
    if (desc.usage == Usage::staging && (desc.bindFlags != 0 || !(desc.cpuAccess & cpuAccessRead)))
        return Result::invalidCall;
    if ((desc.bindFlags & bindRenderTarget) && desc.usage != Usage::defaultUsage) return Result::invalidCall;
    // Together with the check above, this means a shared texture has default usage, so it has a GL
    // name to share and no CPU copy that could differ between devices.
    if ((desc.miscFlags & miscSharedKeyedMutex) && !(desc.bindFlags & bindRenderTarget)) return Result::invalidCall;
    if (!core_->enter()) return core_->refused();
    std::shared_ptr<Texture2D> texture(new Texture2D(core_, desc));
    const unsigned bytes = formatBytes(desc.format);
    if (desc.usage != Usage::defaultUsage) {
        // An rgba8Unorm row of 100 pixels takes 400 bytes and gets a pitch of 448; a row of 16
        // takes 64 and stays at 64.
        texture->rowPitch_ = alignedRowPitch(desc.width, desc.format);
        // Widened before multiplying: a pitch of 65536 times a height of 65536 would wrap to 0 in
        // 32 bits.
        texture->shadow_.assign(static_cast<size_t>(texture->rowPitch_) * desc.height, 0);
        if (initial && initial->data)
            for (int row = 0; row < desc.height; ++row)
                std::memcpy(&texture->shadow_[static_cast<size_t>(row) * texture->rowPitch_],
                            static_cast<const uint8_t*>(initial->data) + static_cast<size_t>(row) * initial->rowPitch,
                            desc.width * bytes);
    }
    if (desc.usage != Usage::staging) {
        const TextureFormatGl gl = textureFormatGl(desc.format);
        glGenTextures(1, &texture->name_);
        glActiveTexture(GL_TEXTURE7);  // the layer's own unit: draws use 0 to 2
        glBindTexture(GL_TEXTURE_2D, texture->name_);
        // One level, linear and clamped: what an unbound sampler slot means to the shaders.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const void* pixels = nullptr;
        if (desc.usage == Usage::dynamic) {
            pixels = texture->shadow_.data();
            // GL counts the row length in pixels, so a pitch of 448 bytes at 4 bytes a pixel
            // becomes 112.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, texture->rowPitch_ / bytes);
        } else if (initial && initial->data) {
            pixels = initial->data;
            // The caller's pitch should be a whole number of pixels, as the division drops a
            // remainder. A pitch of 0 stays 0, which GL reads as rows packed at the texture's
            // width.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, initial->rowPitch / bytes);
        }
        glTexImage2D(GL_TEXTURE_2D, 0, gl.internal, desc.width, desc.height, 0, gl.format, GL_UNSIGNED_BYTE, pixels);
        // Context state, so it is put back to 0; otherwise the next upload would step through its
        // rows with this texture's pitch.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (glGetError() != GL_NO_ERROR) return Result::fail;
    }
    if (desc.miscFlags & miscSharedKeyedMutex) {
        auto surface = std::make_shared<detail::SharedSurface>();
        surface->creator = core_;
        surface->name = texture->name_;
        surface->desc = desc;
        // Registered only after creator, name and description are filled in, because from here on
        // another thread can find the surface.
        detail::registerSharedSurface(surface);
        // From here on the surface owns the GL name, and the texture's destructor leaves it alone.
        texture->shared_ = std::move(surface);
    }
    *out = std::move(texture);
    return Result::ok;
}

// Makes no GL call and does not enter the core: contexts share one group, so the creator's texture
// name is valid for this device as it stands. The new texture keeps the surface alive, while its
// creator's core remains the one that deletes the name.
Result Device::openSharedResource(SharedHandle handle, std::shared_ptr<Texture2D>* out) {
    if (!out) return Result::invalidCall;
    std::shared_ptr<detail::SharedSurface> surface = detail::findSharedSurface(handle);
    if (!surface) return Result::fail;
    // The description travels with the storage: ask the creating texture's record.
    TextureDesc desc;
    {
        std::lock_guard lock(surface->mutex);
        desc = surface->desc;
    }
    std::shared_ptr<Texture2D> texture(new Texture2D(core_, desc));
    texture->name_ = surface->name;
    texture->shared_ = std::move(surface);
    *out = std::move(texture);
    return Result::ok;
}

// Framebuffers are not shared between contexts, so each device needs its own view, even of the
// same shared surface.
Result Device::createRenderTargetView(const std::shared_ptr<Texture2D>& texture,
                                      std::shared_ptr<RenderTargetView>* out) {
    if (!out || !texture || !(texture->desc().bindFlags & bindRenderTarget)) return Result::invalidCall;
    if (!core_->enter()) return core_->refused();
    std::shared_ptr<RenderTargetView> view(new RenderTargetView(core_, texture));
    glGenFramebuffers(1, &view->framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, view->framebuffer_);
    // The bind above bypasses the draw path, so the record is updated by hand to match what GL now
    // has bound.
    core_->drawFramebuffer = view->framebuffer_;
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->name_, 0);
    // On failure the view's destructor retires the framebuffer, and deleteNow sets drawFramebuffer
    // back to 0.
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return Result::fail;
    *out = std::move(view);
    return Result::ok;
}

// There is no GL object behind this view; it only keeps the texture alive, so it needs no entered
// core and can be made on other threads.
Result Device::createShaderResourceView(const std::shared_ptr<Texture2D>& texture,
                                        std::shared_ptr<ShaderResourceView>* out) {
    if (!out || !texture || !(texture->desc().bindFlags & bindShaderResource) || texture->name_ == 0)
        return Result::invalidCall;
    out->reset(new ShaderResourceView(core_, texture));
    return Result::ok;
}

namespace {

std::string wrappedSource(const ShaderBlob& blob) {
    // GLSL wants the version line before other code, so it is put in front here and the blob's
    // source must not bring its own.
    std::string text = "#version 330 core\n";
    text += blob.source;
    // With w = 1, a caller's depth of 0 becomes -1, 0.5 becomes 0 and 1 stays 1, which is the
    // range GL clips to. Using w in place of a constant 1 keeps this right after the perspective
    // divide.
    if (blob.stage == ShaderStage::vertex) {
        // Clip space as the callers think of it: +y is the top row of the target, depth runs
        // 0 to 1. Targets are textures read top row first, hence the negated y.
        text += "\nvoid main() {\n    vec4 gfxPosition = " + blob.entryPoint + "();\n"
                "    gl_Position = vec4(gfxPosition.x, -gfxPosition.y, 2.0 * gfxPosition.z - gfxPosition.w, "
                "gfxPosition.w);\n}\n";
    } else {
        // Location 0 feeds the first colour attachment, where createRenderTargetView puts the
        // texture.
        text += "\nlayout(location = 0) out vec4 gfxTarget;\nvoid main() {\n    gfxTarget = " + blob.entryPoint +
                "();\n}\n";
    }
    return text;
}

// Returns 0 when compilation fails, with the shader object already deleted. The log is written
// only in that case; after a success it keeps what the caller had in it.
GLuint compileGl(const ShaderBlob& blob, std::string* log) {
    const std::string text = wrappedSource(blob);
    const GLuint shader = glCreateShader(blob.stage == ShaderStage::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    if (log) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // GL counts the closing null in the length: a message of 12 characters reports 13. The
        // string is sized for that, and the trailing nulls are then removed.
        log->assign(length > 0 ? length : 0, '\0');
        if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log->data());
        while (!log->empty() && log->back() == '\0') log->pop_back();
    }
    glDeleteShader(shader);
    return 0;
}

}  // namespace

// The entry point is checked before the core is entered, so a bad name is reported without
// touching GL. The log is optional and stays untouched when the result is invalidCall.
Result Device::createVertexShader(const ShaderBlob& blob, std::shared_ptr<VertexShader>* out, std::string* log) {
    if (!out || blob.stage != ShaderStage::vertex) return Result::invalidCall;
    if (!validEntryPoint(blob.entryPoint)) {
        // Cut at 160 characters to keep the message short. As names over 135 are refused, one
        // slightly too long is still shown whole.
        if (log) *log = "error: entry point name '" + blob.entryPoint.substr(0, 160) + "' is not usable";
        return Result::fail;
    }
    if (!core_->enter()) return core_->refused();
    const GLuint name = compileGl(blob, log);
    if (!name) return Result::fail;
    std::shared_ptr<VertexShader> shader(new VertexShader(core_, blob));
    shader->name_ = name;
    *out = std::move(shader);
    return Result::ok;
}

// Follows the same path as createVertexShader with the other stage. Nothing is linked yet; a
// mismatch between the two stages cannot show up here.
Result Device::createPixelShader(const ShaderBlob& blob, std::shared_ptr<PixelShader>* out, std::string* log) {
    if (!out || blob.stage != ShaderStage::pixel) return Result::invalidCall;
    if (!validEntryPoint(blob.entryPoint)) {
        if (log) *log = "error: entry point name '" + blob.entryPoint.substr(0, 160) + "' is not usable";
        return Result::fail;
    }
    if (!core_->enter()) return core_->refused();
    const GLuint name = compileGl(blob, log);
    if (!name) return Result::fail;
    std::shared_ptr<PixelShader> shader(new PixelShader(core_, blob));
    shader->name_ = name;
    *out = std::move(shader);
    return Result::ok;
}

// Works out byte offsets and stores them without touching GL. Of the blob only the stage is
// checked; its inputs are not compared with the elements.
Result Device::createInputLayout(const InputElement* elements, int count, const ShaderBlob& vertexBlob,
                                 std::shared_ptr<InputLayout>* out) {
    if (!out || !elements || count <= 0 || count > 8 || vertexBlob.stage != ShaderStage::vertex)
        return Result::invalidCall;
    std::vector<InputLayout::Element> resolved;
    unsigned next = 0;
    for (int i = 0; i < count; ++i) {
        const InputElement& element = elements[i];
        const unsigned bytes = formatBytes(element.format);
        // Integer formats are refused along with unknown ones, leaving the float and normalized
        // formats.
        if (bytes == 0 || element.format == Format::r16Uint || element.format == Format::r32Uint || !element.semantic)
            return Result::invalidCall;
        // An appended element starts where the one before it ended, with no rounding. Appending
        // r32g32Float, rgba8Unorm and r32g32Float gives offsets 0, 8 and 12. An explicit offset
        // also moves the point from which the next one continues.
        const unsigned offset = element.offset == appendAligned ? next : element.offset;
        resolved.push_back({element.semantic, element.index, element.format, offset});
        next = offset + bytes;
    }
    out->reset(new InputLayout(core_, std::move(resolved)));
    return Result::ok;
}

Result Device::createSamplerState(const SamplerDesc& desc, std::shared_ptr<SamplerState>* out) {
    if (!out) return Result::invalidCall;
    if (!core_->enter()) return core_->refused();
    std::shared_ptr<SamplerState> sampler(new SamplerState(core_, desc));
    glGenSamplers(1, &sampler->name_);
    const GLuint name = sampler->name_;
    // The two flags test different filters, so a value that is neither all point nor all linear
    // gives linear minifying with point magnifying. Textures made here have one level, so the
    // mipmap part of the filter changes nothing for them.
    const bool pointMin = desc.filter == Filter::minMagMipPoint;
    const bool pointMag = desc.filter != Filter::minMagMipLinear;
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, pointMin ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, pointMag ? GL_NEAREST : GL_LINEAR);
    const GLint wrap = desc.address == AddressMode::clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrap);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, wrap);
    *out = std::move(sampler);
    return Result::ok;
}

// Keeps only the description and makes no GL object, so the core need not be entered. The same
// goes for the rasterizer state below.
Result Device::createBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out) {
    if (!out) return Result::invalidCall;
    out->reset(new BlendState(core_, desc));
    return Result::ok;
}

Result Device::createRasterizerState(const RasterizerDesc& desc, std::shared_ptr<RasterizerState>* out) {
    if (!out) return Result::invalidCall;
    out->reset(new RasterizerState(core_, desc));
    return Result::ok;
}

// Opens the GLX system early, so a missing display or driver shows up here as fail. The GL context
// itself waits for the first enter, so the thread creating the device need not be the one that
// uses it.
Result createDevice(const std::shared_ptr<Adapter>& adapter, const FeatureLevel* levels, int levelCount,
                    std::shared_ptr<Device>* device, FeatureLevel* obtained, std::shared_ptr<DeviceContext>* context) {
    if (!device) return Result::invalidCall;
    if (!detail::glxSystem()) return Result::fail;
    FeatureLevel level = FeatureLevel::level_11_0;
    if (levels && levelCount > 0) {
        // Doubles as "nothing found yet". The first listed level from level_10_0 to level_11_1
        // wins, not the highest: level_10_0 followed by level_11_0 gives level_10_0. Without a
        // list the level is level_11_0.
        level = FeatureLevel::level_1_0_core;
        for (int i = 0; i < levelCount && level == FeatureLevel::level_1_0_core; ++i)
            if (static_cast<int>(levels[i]) <= static_cast<int>(FeatureLevel::level_11_1) &&
                static_cast<int>(levels[i]) >= static_cast<int>(FeatureLevel::level_10_0))
                level = levels[i];
        if (level == FeatureLevel::level_1_0_core) return Result::fail;
    }
    std::shared_ptr<Device> made(new Device());
    // The core is shared on its own, apart from the device, so the context and created objects can
    // keep it alive after the device is gone.
    made->core_ = std::make_shared<DeviceCore>();
    made->context_.reset(new DeviceContext(made->core_));
    made->adapter_ = adapter;
    made->featureLevel_ = level;
    if (obtained) *obtained = level;
    if (context) *context = made->context_;
    *device = std::move(made);
    return Result::ok;
}

namespace {
std::atomic<bool> frameDrawingLockBypassed{false};
// Remembers per thread whether lock really took the mutex, so unlock stays right even if the
// bypass is switched between the two calls. One flag serves every FrameDrawingLock, which fits the
// single instance from frameDrawingLock.
thread_local bool frameDrawingLockHeld = false;
}  // namespace

void FrameDrawingLock::lock() {
    if (frameDrawingLockBypassed) return;
    mutex_.lock();
    frameDrawingLockHeld = true;
}

// Does nothing on a thread that does not hold the lock, which covers a lock call skipped by the
// bypass.
void FrameDrawingLock::unlock() {
    if (!frameDrawingLockHeld) return;
    frameDrawingLockHeld = false;
    mutex_.unlock();
}

void FrameDrawingLock::bypassForTesting(bool bypassed) { frameDrawingLockBypassed = bypassed; }

FrameDrawingLock& frameDrawingLock() {
    // Never deleted, so the lock still exists for code that runs while static objects are being
    // destroyed at exit.
    static auto* lock = new FrameDrawingLock;
    return *lock;
}

}  // namespace platform::gfx
