#include "app/doll_scene.h"

#include <filesystem>

#include "base/embedded_file.h"
#include "model/model_files.h"
#include "platform/resources.h"

namespace quillo {

namespace {

// The doll's files, built into the program.
QUILLO_EMBED(quillo_kelmar_smd, QUILLO_ASSETS_DIR "/kelmar.smd")
QUILLO_EMBED(quillo_walkhm_smd, QUILLO_ASSETS_DIR "/walkhm.smd")
QUILLO_EMBED(quillo_logo_bmp, QUILLO_ASSETS_DIR "/logo.bmp")

}  // namespace
}  // namespace quillo

extern "C" const unsigned char quillo_kelmar_smd_data[], quillo_kelmar_smd_end[];
extern "C" const unsigned char quillo_walkhm_smd_data[], quillo_walkhm_smd_end[];
extern "C" const unsigned char quillo_logo_bmp_data[], quillo_logo_bmp_end[];

namespace quillo {

void RegisterProgramResources() {
  static const bool registered = [] {
    static const TResource resources[] = {
        {"KELMARSMD", "SMDFILE", quillo_kelmar_smd_data,
         static_cast<std::size_t>(quillo_kelmar_smd_end - quillo_kelmar_smd_data)},
        {"WALKHMSMD", "SMDFILE", quillo_walkhm_smd_data,
         static_cast<std::size_t>(quillo_walkhm_smd_end - quillo_walkhm_smd_data)},
        {"LOGO", "BITMAP", quillo_logo_bmp_data, static_cast<std::size_t>(quillo_logo_bmp_end - quillo_logo_bmp_data)},
    };
    RegisterResources(resources);
    return true;
  }();
  (void)registered;
}

TDollScene::TDollScene() {
  RegisterProgramResources();

  GLLightSource1.Ambient = {1, 1, 1, 1};
  GLLightSource1.ConstantAttenuation = 1;
  GLLightSource1.Position.SetAsVector({100, 100, 100, 1});
  GLLightSource1.SpotCutOff = 180;
  GLLightSource2.Ambient = {1, 1, 1, 1};
  GLLightSource2.ConstantAttenuation = 1;
  GLLightSource2.Position.SetAsVector({-100, 100, 100, 1});
  GLLightSource2.SpotCutOff = 180;

  Actor1.Position.SetAsVector({0, 0, 0, 1});
  Actor1.Direction.SetAsVector({0, 1, 0, 0});
  Actor1.Up.SetAsVector({0, -0.0f, -1, 0});
  Actor1.Scale.SetAsVector({0.05f, 0.05f, 0.05f, 0});
  Actor1.FrameInterpolation = afpNone;
  Actor1.AnimationMode = aamLoop;
  Actor1.Interval = 100;
  Actor1.SetMaterialLibrary(&GLMaterialLibrary1);

  DummyCube1.CubeSize = 1;
  DummyCube1.Visible = false;

  XYZGrid1.Visible = false;
  XYZGrid1.Position.SetAsVector({0, -18, 0, 1});

  const TResource& logo = FindResource("LOGO", "BITMAP");
  GLHUDSprite1.Image.LoadFromMemory(logo.Data, logo.Size, QUILLO_ASSETS_DIR "/logo.bmp");
  GLHUDSprite1.Width = 378;
  GLHUDSprite1.Height = 128;
  GLHUDSprite1.Position.SetAsVector({190, 66, 0, 1});

  GLCamera1.Position.SetAsVector({0, 10, 60, 1});
  GLCamera1.Direction.SetAsVector({0, 0, 1, 0});
  GLCamera1.Up.SetAsVector({0, 1, -0.0f, 0});
  GLCamera1.FocalLength = 50;
  GLCamera1.DepthOfView = 500;
  GLCamera1.TargetObject = &DummyCube1;

  for (TGLWorldObject* object : std::initializer_list<TGLWorldObject*>{
           &GLLightSource1, &GLLightSource2, &Actor1, &DummyCube1, &XYZGrid1, &GLHUDSprite1, &GLCamera1})
    GLWorld1.AddObject(*object);
}

TDollScene::~TDollScene() {
  AnimationControler1.SetActor(nullptr);
  Actor1.SetMaterialLibrary(nullptr);
}

void TDollScene::StartUp() {
  Actor1.LoadModelStream("kelmar.smd", *OpenResource("kelmarsmd", "smdfile"));
  Actor1.AddModelStream("walkhm.smd", *OpenResource("walkhmsmd", "smdfile"));
  FinishStartUp();
}

void TDollScene::StartUpFromFiles(const std::string& model, const std::vector<std::string>& adds) {
  ReadModelFile(Actor1, model, TModelRead::Load);
  for (const std::string& add : adds) ReadModelFile(Actor1, add, TModelRead::Add);
  FinishStartUp();
}

void TDollScene::FinishStartUp() {
  AnimationControler1.SetAnimationName("walkhm");
  Actor1.AnimationMode = aamNone;
  HomeAnimationName = "walkhm";
}

}  // namespace quillo
