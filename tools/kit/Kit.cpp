// The data kit library: the writers of every data format live beside this file.
namespace kit {
int KitVersion() { return 1; }
}  // namespace kit
