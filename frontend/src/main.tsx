import { mountPage } from "./shared";
import { MainApp } from "./main/MainApp";

mountPage(MainApp);
