// Anchor for the compiled-in resources; the resource objects link through this library.
namespace Keyquill {
int ResourcesAnchor = 0;
}
