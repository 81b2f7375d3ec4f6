/*
 * Keeps the bindings of a draw on the CPU and turns them into OpenGL calls when something is
 * drawn. The setters only store pointers and values; prepareDraw compares them with
 * core_->applied, the record of what GL was last told, and issues the calls that differ. Clears,
 * uploads, copies and read-backs do not wait for a draw, but need core_->enter() to succeed first.
 * Code that changes a GL binding the core records must update the record too, or a later draw
 * skips a call it needs.
 */
#include <cstring>

#include "platform/GfxCore.h"
#include "platform/GfxDevice.h"

namespace platform::gfx {

using detail::DeviceCore;

namespace {

// GL uniform-buffer binding points: vertex-stage slots first, pixel-stage slots after them.
constexpr int vertexBlockBase = 0;
// GL has one set of uniform-buffer binding points for both stages, so the pixel slots start where
// the vertex slots end. linkProgram and prepareDraw must use the same numbering, and
// applied.blocks is indexed by it.
constexpr int pixelBlockBase = DeviceContext::constantBufferSlots;

GLenum blendFactorGl(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::zero: return GL_ZERO;
    case BlendFactor::one: return GL_ONE;
    case BlendFactor::srcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::invSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ONE;
}

struct AttributeFormat {
    GLint components;
    GLenum type;
    GLboolean normalized;
};
// Normalized bytes reach the shader as 0 to 1, so 255 reads as 1.0. A format without a case of its
// own is taken as four floats.
AttributeFormat attributeFormat(Format format) {
    switch (format) {
    case Format::rgba8Unorm: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case Format::r8Unorm: return {1, GL_UNSIGNED_BYTE, GL_TRUE};
    case Format::r32g32Float: return {2, GL_FLOAT, GL_FALSE};
    case Format::r32g32b32Float: return {3, GL_FLOAT, GL_FALSE};
    default: return {4, GL_FLOAT, GL_FALSE};
    }
}

// The binding point an upload goes through: the one the buffer is drawn from, which Mesa
// handles faster than the copy target. Neither touches state a draw relies on (the index
// buffer binding is tracked).
GLenum uploadTarget(unsigned bindFlags) {
    // A buffer with both flags goes through the vertex target. Rebinding GL_ARRAY_BUFFER leaves
    // the attribute pointers alone, because each took its buffer when it was set, and the plain
    // GL_UNIFORM_BUFFER binding is apart from the indexed ones the blocks read. An index buffer
    // takes the copy target, so the tracked element binding stays true.
    if (bindFlags & bindVertexBuffer) return GL_ARRAY_BUFFER;
    if (bindFlags & bindConstantBuffer) return GL_UNIFORM_BUFFER;
    return GL_COPY_WRITE_BUFFER;
}

// Links the pair, binds its blocks and samplers to the slots the blobs name. 0 on failure.
GLuint linkProgram(const Shader& vertex, GLuint vertexName, const Shader& pixel, GLuint pixelName) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexName);
    glAttachShader(program, pixelName);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // This return comes before glUseProgram, so a failed link leaves the current program as it
    // was.
    if (!ok) {
        glDeleteProgram(program);
        return 0;
    }
    // A block both stages declare is one block in GL; it reads the vertex stage's slot.
    for (const auto& [name, slot] : pixel.blob().blockSlots) {
        const GLuint index = glGetUniformBlockIndex(program, name.c_str());
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, pixelBlockBase + slot);
    }
    // This loop has to come after the pixel one: for a block both stages declare, the later
    // binding replaces the earlier. A block the linker dropped has no index and is passed over.
    for (const auto& [name, slot] : vertex.blob().blockSlots) {
        const GLuint index = glGetUniformBlockIndex(program, name.c_str());
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, vertexBlockBase + slot);
    }
    // glUniform1i writes to the program in use, so the new one must be current before its samplers
    // get their units. The applied record is not touched here; bindProgram brings it into line
    // after the link.
    glUseProgram(program);
    for (const Shader* stage : {&vertex, &pixel})
        for (const auto& [name, slot] : stage->blob().samplerSlots) {
            const GLint location = glGetUniformLocation(program, name.c_str());
            if (location >= 0) glUniform1i(location, slot);
        }
    return program;
}

}  // namespace

DeviceContext::DeviceContext(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}
DeviceContext::~DeviceContext() = default;

// The held-back work goes out while the old target is still stored; the other setters keep the
// same order. No GL call follows from the new target until a draw.
void DeviceContext::setRenderTargets(std::shared_ptr<RenderTargetView> target) {
    sendHeldBackWork();
    renderTarget_ = std::move(target);
}
void DeviceContext::setViewports(const Viewport& viewport) {
    sendHeldBackWork();
    viewport_ = viewport;
}
void DeviceContext::setInputLayout(std::shared_ptr<InputLayout> layout) {
    sendHeldBackWork();
    layout_ = std::move(layout);
}
void DeviceContext::setVertexBuffer(std::shared_ptr<Buffer> buffer, unsigned stride, unsigned offset) {
    sendHeldBackWork();
    vertexBuffer_ = std::move(buffer);
    vertexStride_ = stride;
    vertexOffset_ = offset;
}
// The offset is in bytes. drawIndexed reads r32Uint as 32-bit indices and any other format as
// 16-bit ones.
void DeviceContext::setIndexBuffer(std::shared_ptr<Buffer> buffer, Format format, unsigned offset) {
    sendHeldBackWork();
    indexBuffer_ = std::move(buffer);
    indexFormat_ = format;
    indexOffset_ = offset;
}
void DeviceContext::setVertexShader(std::shared_ptr<VertexShader> shader) {
    sendHeldBackWork();
    vertexShader_ = std::move(shader);
}
void DeviceContext::setPixelShader(std::shared_ptr<PixelShader> shader) {
    sendHeldBackWork();
    pixelShader_ = std::move(shader);
}
// A slot out of range is ignored, and the other slot setters do the same. A null buffer empties
// the slot, and the next draw then binds 0 there.
void DeviceContext::setVSConstantBuffer(int slot, std::shared_ptr<Buffer> buffer) {
    sendHeldBackWork();
    if (slot >= 0 && slot < constantBufferSlots) vsConstants_[slot] = std::move(buffer);
}
void DeviceContext::setPSConstantBuffer(int slot, std::shared_ptr<Buffer> buffer) {
    sendHeldBackWork();
    if (slot >= 0 && slot < constantBufferSlots) psConstants_[slot] = std::move(buffer);
}
void DeviceContext::setPSShaderResource(int slot, std::shared_ptr<ShaderResourceView> view) {
    sendHeldBackWork();
    if (slot >= 0 && slot < resourceSlots) resources_[slot] = std::move(view);
}
void DeviceContext::setPSSampler(int slot, std::shared_ptr<SamplerState> sampler) {
    sendHeldBackWork();
    if (slot >= 0 && slot < resourceSlots) samplers_[slot] = std::move(sampler);
}
void DeviceContext::setBlendState(std::shared_ptr<BlendState> state) {
    sendHeldBackWork();
    blend_ = std::move(state);
}
void DeviceContext::setRasterizerState(std::shared_ptr<RasterizerState> state) {
    sendHeldBackWork();
    rasterizer_ = std::move(state);
}

// Clears the target passed in, which need not be the one set for drawing. The framebuffer bound
// here is recorded, so a following draw to the same target skips the bind and one to another
// target rebinds. The viewport does not limit glClear.
void DeviceContext::clearRenderTargetView(const RenderTargetView& target, const float rgba[4]) {
    sendHeldBackWork();
    if (!core_->enter()) return;
    if (core_->drawFramebuffer != target.framebuffer_) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer_);
        core_->drawFramebuffer = target.framebuffer_;
    }
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Hands out the buffer's CPU copy, not GL memory, so the caller's writes reach GL only at unmap.
// Only a dynamic buffer can be mapped, only for discard, and not twice without an unmap between.
Result DeviceContext::map(Buffer& buffer, MapType type, MappedSubresource* mapped) {
    sendHeldBackWork();
    if (!mapped || type != MapType::writeDiscard || buffer.desc_.usage != Usage::dynamic || buffer.mapped_)
        return Result::invalidCall;
    if (!core_->enter()) return core_->refused();
    buffer.mapped_ = true;
    mapped->data = buffer.shadow_.data();
    mapped->rowPitch = mapped->depthPitch = buffer.desc_.byteWidth;
    return Result::ok;
}

void DeviceContext::unmap(Buffer& buffer) {
    sendHeldBackWork();
    // When enter() fails the buffer stays marked as mapped and nothing is uploaded, so the unmap
    // can be repeated.
    if (!buffer.mapped_ || !core_->enter()) return;
    buffer.mapped_ = false;
    // A fresh store each time: the GPU may still read the previous contents (discard).
    const GLenum target = uploadTarget(buffer.desc_.bindFlags);
    glBindBuffer(target, buffer.name_);
    glBufferData(target, buffer.desc_.byteWidth, buffer.shadow_.data(), GL_STREAM_DRAW);
}

// Two pairings are allowed: discard on a dynamic texture, whose pixels unmap uploads, and read on
// a staging texture, whose CPU copy copySubresourceRegion has filled. The read needs no wait here,
// since glReadPixels had already delivered the pixels during that copy.
Result DeviceContext::map(Texture2D& texture, MapType type, MappedSubresource* mapped) {
    sendHeldBackWork();
    if (!mapped || texture.mapped_) return Result::invalidCall;
    const Usage usage = texture.desc_.usage;
    const bool allowed = (type == MapType::writeDiscard && usage == Usage::dynamic) ||
                         (type == MapType::read && usage == Usage::staging);
    if (!allowed) return Result::invalidCall;
    if (!core_->enter()) return core_->refused();
    texture.mapped_ = true;
    mapped->data = texture.shadow_.data();
    mapped->rowPitch = texture.rowPitch_;
    mapped->depthPitch = texture.rowPitch_ * texture.desc_.height;
    return Result::ok;
}

void DeviceContext::unmap(Texture2D& texture) {
    sendHeldBackWork();
    if (!texture.mapped_ || !core_->enter()) return;
    texture.mapped_ = false;
    // A staging texture was mapped for reading, so there is nothing to send back.
    if (texture.desc_.usage != Usage::dynamic) return;
    const unsigned bytes = formatBytes(texture.desc_.format);
    const GLenum format = texture.desc_.format == Format::r8Unorm ? GL_RED : GL_RGBA;
    // Uploads bind on unit 7 without noting it in applied.textures. That holds only while
    // prepareDraw's units, 0 to resourceSlots - 1, stay below 7; otherwise a draw could skip a
    // bind and sample the texture uploaded last.
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, texture.name_);
    // GL counts the row length in pixels, not bytes: a pitch of 1024 bytes at 4 bytes a pixel
    // becomes 256. It is set back to 0 after the upload because it is context-wide and would skew
    // later uploads that expect packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, texture.rowPitch_ / bytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.desc_.width, texture.desc_.height, format, GL_UNSIGNED_BYTE,
                    texture.shadow_.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Replaces the whole buffer, so data must hold byteWidth bytes. The CPU copy, where there is one,
// is kept in step because applyGlobals takes uniform values from it rather than from GL.
void DeviceContext::updateSubresource(Buffer& buffer, const void* data) {
    sendHeldBackWork();
    if (!data || buffer.desc_.usage != Usage::defaultUsage || !core_->enter()) return;
    const GLenum target = uploadTarget(buffer.desc_.bindFlags);
    glBindBuffer(target, buffer.name_);
    glBufferSubData(target, 0, buffer.desc_.byteWidth, data);
    if (!buffer.shadow_.empty()) std::memcpy(buffer.shadow_.data(), data, buffer.desc_.byteWidth);
}

// The box is half open: left 2 and right 6 cover four columns. The data pointer stands for the
// box's first pixel, not the texture's. A box that is empty or reaches past the texture is dropped
// whole, not clipped.
void DeviceContext::updateSubresource(Texture2D& texture, const Box* box, const void* data, unsigned rowPitch) {
    sendHeldBackWork();
    if (!data || texture.desc_.usage != Usage::defaultUsage || !core_->enter()) return;
    const TextureDesc& desc = texture.desc_;
    Box area = box ? *box : Box{0, 0, unsigned(desc.width), unsigned(desc.height)};
    if (area.right > unsigned(desc.width) || area.bottom > unsigned(desc.height) || area.left >= area.right ||
        area.top >= area.bottom)
        return;
    const unsigned bytes = formatBytes(desc.format);
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, texture.name_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / bytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, area.left, area.top, area.right - area.left, area.bottom - area.top,
                    desc.format == Format::r8Unorm ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The framebuffer is made on the first read of a texture and kept with it for later ones. Only the
// read binding changes, so core_->drawFramebuffer still tells the truth about where draws go.
void DeviceContext::bindReadFramebuffer(Texture2D& source) {
    if (source.readFramebuffer_ == 0) {
        glGenFramebuffers(1, &source.readFramebuffer_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source.readFramebuffer_);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source.name_, 0);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source.readFramebuffer_);
    }
}

// Copies between textures of the same format, without scaling. A staging destination receives the
// pixels in its CPU copy, which makes the call wait until the GPU has drawn them; any other
// destination is copied within GL.
void DeviceContext::copySubresourceRegion(Texture2D& destination, unsigned x, unsigned y, Texture2D& source,
                                          const Box* box) {
    sendHeldBackWork();
    if (source.name_ == 0 || source.desc_.format != destination.desc_.format || !core_->enter()) return;
    const Box area = box ? *box : Box{0, 0, unsigned(source.desc_.width), unsigned(source.desc_.height)};
    if (area.right > unsigned(source.desc_.width) || area.bottom > unsigned(source.desc_.height) ||
        area.left >= area.right || area.top >= area.bottom)
        return;
    const unsigned width = area.right - area.left, height = area.bottom - area.top;
    // x and y place the region's top left corner in the destination. A region that would stick out
    // there is not clipped; nothing is copied.
    if (x + width > unsigned(destination.desc_.width) || y + height > unsigned(destination.desc_.height)) return;
    bindReadFramebuffer(source);
    if (destination.desc_.usage == Usage::staging) {
        const unsigned bytes = formatBytes(destination.desc_.format);
        // The pack row length makes GL step by the destination's full pitch, so a narrow region
        // leaves the pixels beside it alone. With a pitch of 64 and 4 bytes a pixel, x = 2 and y =
        // 3 start at byte 3 * 64 + 2 * 4 = 200.
        glPixelStorei(GL_PACK_ROW_LENGTH, destination.rowPitch_ / bytes);
        glReadPixels(area.left, area.top, width, height, destination.desc_.format == Format::r8Unorm ? GL_RED : GL_RGBA,
                     GL_UNSIGNED_BYTE, &destination.shadow_[size_t(y) * destination.rowPitch_ + size_t(x) * bytes]);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else if (destination.name_ != 0) {
        glActiveTexture(GL_TEXTURE7);
        glBindTexture(GL_TEXTURE_2D, destination.name_);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, area.left, area.top, width, height);
    }
}

// Reads the whole texture straight into the caller's memory and returns once the pixels are there.
// The pitch must be a whole number of pixels and hold a full row: an rgba8Unorm texture 100 wide
// needs at least 400 bytes, and 402 is refused. The memory must span rowPitch times the height,
// less any padding after the last row.
Result DeviceContext::readBack(Texture2D& source, void* destination, unsigned rowPitch) {
    sendHeldBackWork();
    const TextureDesc& desc = source.desc_;
    const bool readable = desc.format == Format::rgba8Unorm || desc.format == Format::r8Unorm;
    const unsigned bytes = formatBytes(desc.format);
    if (!destination || source.name_ == 0 || !readable || rowPitch % bytes != 0 ||
        rowPitch < unsigned(desc.width) * bytes)
        return Result::invalidCall;
    if (!core_->enter()) return core_->refused();
    bindReadFramebuffer(source);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowPitch / bytes);
    glReadPixels(0, 0, desc.width, desc.height, desc.format == Format::r8Unorm ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE,
                 destination);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return Result::ok;
}

// Finds the linked program for the current shader pair by their serials, or links it on first use.
// A failed link is not stored, so the next draw with the pair tries again.
bool DeviceContext::bindProgram() {
    if (!vertexShader_ || !pixelShader_) return false;
    const auto key = std::make_pair(vertexShader_->serial(), pixelShader_->serial());
    auto found = core_->programs.find(key);
    if (found == core_->programs.end()) {
        detail::Program program;
        program.name = linkProgram(*vertexShader_, vertexShader_->name_, *pixelShader_, pixelShader_->name_);
        if (!program.name) return false;
        // One location per global, -1 included, so that applyGlobals can use the same index for
        // both lists.
        for (const GlobalVariable& global : pixelShader_->blob().globals)
            program.globalLocations.push_back(glGetUniformLocation(program.name, global.name.c_str()));
        program.vertexSerial = key.first;
        program.pixelSerial = key.second;
        found = core_->programs.emplace(key, std::move(program)).first;
        core_->programCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (core_->applied.program != found->second.name) {
        glUseProgram(found->second.name);
        core_->applied.program = found->second.name;
        // Serial 0 stands for no layout and makes bindVertexInputs set every pointer again, so no
        // real layout may carry it.
        core_->applied.layoutSerial = 0;  // attribute locations belong to the program
    }
    currentProgram_ = &found->second;
    return true;
}

// Points the program's attributes at the vertex buffer. Locations are looked up once per program
// and layout; the pointers are set again only when layout, buffer, stride or offset differ from
// the last ones applied. Needs currentProgram_, so bindProgram must have run.
void DeviceContext::bindVertexInputs() {
    detail::Program& program = *currentProgram_;
    const std::vector<GLint>* locations = nullptr;
    for (const auto& [serial, list] : program.layoutLocations)
        if (serial == layout_->serial()) locations = &list;
    if (!locations) {
        std::vector<GLint> list;
        for (const InputLayout::Element& element : layout_->elements()) {
            // The name with its index is tried first, then for index 0 the bare name: COLOR with
            // index 0 looks for COLOR0, then COLOR. An element the shader does not read is stored
            // as -1, which keeps the list parallel to the layout's elements.
            const std::string indexed = element.semantic + std::to_string(element.index);
            GLint location = glGetAttribLocation(program.name, indexed.c_str());
            if (location < 0 && element.index == 0) location = glGetAttribLocation(program.name, element.semantic.c_str());
            list.push_back(location);
        }
        program.layoutLocations.emplace_back(layout_->serial(), std::move(list));
        locations = &program.layoutLocations.back().second;
    }
    auto& applied = core_->applied;
    if (applied.layoutSerial == layout_->serial() && applied.vertexBuffer == vertexBuffer_->name_ &&
        applied.vertexStride == vertexStride_ && applied.vertexOffset == vertexOffset_)
        return;
    applied.layoutSerial = layout_->serial();
    applied.vertexBuffer = vertexBuffer_->name_;
    applied.vertexStride = vertexStride_;
    applied.vertexOffset = vertexOffset_;
    // Must come before the pointers are set, since glVertexAttribPointer takes the buffer bound at
    // that moment.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_->name_);
    unsigned enabled = 0;
    const auto& elements = layout_->elements();
    for (size_t i = 0; i < elements.size(); ++i) {
        const GLint location = (*locations)[i];
        if (location < 0) continue;
        const AttributeFormat format = attributeFormat(elements[i].format);
        glVertexAttribPointer(location, format.components, format.type, format.normalized, vertexStride_,
                              reinterpret_cast<const void*>(uintptr_t(vertexOffset_ + elements[i].offset)));
        enabled |= 1u << location;
    }
    // Switches only the arrays that differ from the last set: going from mask 0111 to 0011
    // disables location 2 and leaves the others. An array left enabled would go on reading through
    // its old pointer. The mask covers locations 0 to 15.
    for (int location = 0; location < 16; ++location) {
        const unsigned bit = 1u << location;
        if ((enabled & bit) && !(enabledAttributes_ & bit)) glEnableVertexAttribArray(location);
        if (!(enabled & bit) && (enabledAttributes_ & bit)) glDisableVertexAttribArray(location);
    }
    enabledAttributes_ = enabled;
}

// Copies the pixel shader's loose uniforms from the CPU copy of pixel constant buffer 0. The
// values are not tracked, so this runs on each draw, and they go to the program in use, which
// bindProgram must have set.
void DeviceContext::applyGlobals() {
    const auto& globals = pixelShader_->blob().globals;
    if (globals.empty() || !psConstants_[0] || psConstants_[0]->shadow_.empty()) return;
    const std::vector<uint8_t>& bytes = psConstants_[0]->shadow_;
    const auto& locations = currentProgram_->globalLocations;
    for (size_t i = 0; i < globals.size(); ++i) {
        // Each component takes four bytes: three components at offset 16 need a buffer of at least
        // 28 bytes. Location -1 marks a uniform the linked program does not use.
        const GlobalVariable& global = globals[i];
        // A buffer smaller than the shader's block leaves the rest of the uniforms as they were.
        if (locations[i] < 0 || global.offset + 4u * global.components > bytes.size()) continue;
        const void* at = &bytes[global.offset];
        if (global.kind == 'f') {
            const GLfloat* v = static_cast<const GLfloat*>(at);
            switch (global.components) {
            case 1: glUniform1fv(locations[i], 1, v); break;
            case 2: glUniform2fv(locations[i], 1, v); break;
            case 3: glUniform3fv(locations[i], 1, v); break;
            default: glUniform4fv(locations[i], 1, v); break;
            }
        } else if (global.kind == 'u') {
            glUniform1uiv(locations[i], 1, static_cast<const GLuint*>(at));
        } else {
            const GLint* v = static_cast<const GLint*>(at);
            switch (global.components) {
            case 1: glUniform1iv(locations[i], 1, v); break;
            case 2: glUniform2iv(locations[i], 1, v); break;
            case 3: glUniform3iv(locations[i], 1, v); break;
            default: glUniform4iv(locations[i], 1, v); break;
            }
        }
    }
}

// Brings GL in line with the stored bindings; false means the draw must not go ahead. Target,
// layout, vertex buffer and both shaders are required, while blend state, rasterizer state,
// samplers and resources may be missing. The program comes first because the uniforms and vertex
// inputs set at the end depend on it.
bool DeviceContext::prepareDraw() {
    if (!renderTarget_ || !layout_ || !vertexBuffer_ || !core_->enter()) return false;
    if (!bindProgram()) return false;
    if (core_->drawFramebuffer != renderTarget_->framebuffer_) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderTarget_->framebuffer_);
        core_->drawFramebuffer = renderTarget_->framebuffer_;
    }
    auto& applied = core_->applied;
    // Compared after the cut to whole pixels, so a change in the fraction alone causes no GL call.
    const GLint viewport[4] = {GLint(viewport_.x), GLint(viewport_.y), GLint(viewport_.width), GLint(viewport_.height)};
    if (std::memcmp(viewport, applied.viewport, sizeof viewport) != 0) {
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        std::memcpy(applied.viewport, viewport, sizeof viewport);
    }
    if (applied.depthRange[0] != viewport_.minDepth || applied.depthRange[1] != viewport_.maxDepth) {
        glDepthRange(viewport_.minDepth, viewport_.maxDepth);
        applied.depthRange[0] = viewport_.minDepth;
        applied.depthRange[1] = viewport_.maxDepth;
    }
    for (int slot = 0; slot < constantBufferSlots; ++slot) {
        const GLuint vertexBlock = vsConstants_[slot] ? vsConstants_[slot]->name_ : 0;
        const GLuint pixelBlock = psConstants_[slot] ? psConstants_[slot]->name_ : 0;
        if (applied.blocks[vertexBlockBase + slot] != vertexBlock) {
            glBindBufferBase(GL_UNIFORM_BUFFER, vertexBlockBase + slot, vertexBlock);
            applied.blocks[vertexBlockBase + slot] = vertexBlock;
        }
        if (applied.blocks[pixelBlockBase + slot] != pixelBlock) {
            glBindBufferBase(GL_UNIFORM_BUFFER, pixelBlockBase + slot, pixelBlock);
            applied.blocks[pixelBlockBase + slot] = pixelBlock;
        }
    }
    for (int unit = 0; unit < resourceSlots; ++unit) {
        const GLuint texture = resources_[unit] ? resources_[unit]->texture_->name_ : 0;
        // The quad shaders read all three textures through sampler 0.
        const auto& sampler = samplers_[unit] ? samplers_[unit] : samplers_[0];
        const GLuint samplerName = sampler ? sampler->name_ : 0;
        // An unbound slot keeps its old texture in GL: no shader reads it, and unbinding
        // would cost a state change per draw.
        if (texture != 0 && applied.textures[unit] != texture) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, texture);
            applied.textures[unit] = texture;
        }
        if (applied.samplers[unit] != samplerName) {
            glBindSampler(unit, samplerName);
            applied.samplers[unit] = samplerName;
        }
    }
    // Packs the blend state into one number: bit 0 for enabled, then three bits per factor, so
    // factor values must stay below 8. Factors 2, 3, 1 and 0 give 1 + 4 + 48 + 128 = 181. Bit 0
    // keeps an enabled state from ever equalling 0, which means blending is off.
    int blend = 0;
    if (blend_ && blend_->desc().enable) {
        const BlendDesc& desc = blend_->desc();
        blend = 1 | int(desc.srcColor) << 1 | int(desc.dstColor) << 4 | int(desc.srcAlpha) << 7 | int(desc.dstAlpha) << 10;
    }
    if (blend != applied.blend) {
        if (blend) {
            const BlendDesc& desc = blend_->desc();
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFuncSeparate(blendFactorGl(desc.srcColor), blendFactorGl(desc.dstColor),
                                blendFactorGl(desc.srcAlpha), blendFactorGl(desc.dstAlpha));
        } else {
            glDisable(GL_BLEND);
        }
        applied.blend = blend;
    }
    // Without a rasterizer state back faces are culled and depth clipping stays on.
    const CullMode cull = rasterizer_ ? rasterizer_->desc().cull : CullMode::back;
    if (int(cull) != applied.cull) {
        if (cull == CullMode::none) {
            glDisable(GL_CULL_FACE);
        } else {
            // Negating y on the way to the texture turns the callers' clockwise front faces
            // into GL's counter-clockwise ones.
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(cull == CullMode::back ? GL_BACK : GL_FRONT);
        }
        applied.cull = int(cull);
    }
    // GL words this the other way round: turning depth clipping off means turning depth clamping
    // on.
    const int depthClamp = rasterizer_ && !rasterizer_->desc().depthClip ? 1 : 0;
    if (depthClamp != applied.depthClamp) {
        if (depthClamp) glEnable(GL_DEPTH_CLAMP);
        else glDisable(GL_DEPTH_CLAMP);
        applied.depthClamp = depthClamp;
    }
    applyGlobals();
    bindVertexInputs();
    return true;
}

void DeviceContext::draw(unsigned vertexCount, unsigned startVertex) {
    sendHeldBackWork();
    if (vertexCount == 0 || !prepareDraw()) return;
    glDrawArrays(topology_ == Topology::triangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, startVertex, vertexCount);
}

// The index binding is compared here rather than in prepareDraw, as plain draws do not need it.
// The start is a byte offset: 16-bit indices with indexOffset_ 100 and startIndex 6 begin at 100 +
// 6 * 2 = 112. GL adds baseVertex to each index it reads.
void DeviceContext::drawIndexed(unsigned indexCount, unsigned startIndex, int baseVertex) {
    sendHeldBackWork();
    if (indexCount == 0 || !indexBuffer_ || !prepareDraw()) return;
    const bool wide = indexFormat_ == Format::r32Uint;
    if (core_->applied.indexBuffer != indexBuffer_->name_) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_->name_);
        core_->applied.indexBuffer = indexBuffer_->name_;
    }
    const uintptr_t offset = indexOffset_ + uintptr_t(startIndex) * (wide ? 4 : 2);
    glDrawElementsBaseVertex(topology_ == Topology::triangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, indexCount,
                             wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                             baseVertex);
}

void DeviceContext::runHeldBackWork() {
    // Cleared before the call because the work may use this context itself, and those calls begin
    // with sendHeldBackWork; a flag still set could start the work again from within.
    heldBackPending_ = false;
    if (heldBackWork_) heldBackWork_();
}

// Lets go of the objects the context keeps alive and discards pending held-back work without
// running it. GL itself is not touched, so core_->applied and enabledAttributes_ stay as they are
// and still describe it.
void DeviceContext::dropBindings() {
    heldBackPending_ = false;
    renderTarget_.reset();
    layout_.reset();
    vertexBuffer_.reset();
    indexBuffer_.reset();
    vertexShader_.reset();
    pixelShader_.reset();
    vsConstants_ = {};
    psConstants_ = {};
    resources_ = {};
    samplers_ = {};
    blend_.reset();
    rasterizer_.reset();
    currentProgram_ = nullptr;  // its shaders may just have gone, and the program with them
}

// Hands the queued commands to the driver without waiting for them, whereas finish returns only
// when the GPU has completed them. Neither reaches GL when enter() fails.
void DeviceContext::flush() {
    sendHeldBackWork();
    if (core_->enter()) glFlush();
}

void DeviceContext::finish() {
    sendHeldBackWork();
    if (core_->enter()) glFinish();
}

}  // namespace platform::gfx
