import { mountPage } from "./shared";
import { OverlayApp } from "./overlay/OverlayApp";

mountPage(OverlayApp);
