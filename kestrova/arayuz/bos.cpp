// The Qt layer's library holds no module yet.
namespace kestrova::arayuz {}
