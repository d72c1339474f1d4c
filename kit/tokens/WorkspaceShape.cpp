/*
 * Hands out four fixed corner radii as shared RoundedShape objects; each is a function-local
 * static, so a caller may hold on to the reference.
 */
#include "WorkspaceShape.h"

namespace quorvane {

const RoundedShape& WorkspaceShape::panel() {
    static const RoundedShape shape(16);
    return shape;
}
const RoundedShape& WorkspaceShape::preview() {
    static const RoundedShape shape(12);
    return shape;
}
const RoundedShape& WorkspaceShape::control() {
    static const RoundedShape shape(8);
    return shape;
}
const RoundedShape& WorkspaceShape::thumbnail() {
    static const RoundedShape shape(4);
    return shape;
}

}  // namespace quorvane
